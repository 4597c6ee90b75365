// Threads, a recursive lock and condition variables (used by the debugger's render thread).
#pragma once

struct Thread;
struct Mutex;
struct ConditionVariable;

using ThreadEntry = void (*)(void* argument);

Thread* createThread(ThreadEntry entry, void* argument);
void joinThread(Thread* thread);

Mutex* createMutex();
void destroyMutex(Mutex* mutex);
void lockMutex(Mutex* mutex);
void unlockMutex(Mutex* mutex);

ConditionVariable* createConditionVariable();
void destroyConditionVariable(ConditionVariable* condition);
void waitConditionVariable(ConditionVariable* condition, Mutex* mutex);
void wakeAllConditionVariable(ConditionVariable* condition);
