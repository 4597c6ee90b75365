// Threads, a recursive lock and condition variables over pthreads.
#include "foundation/threads.h"

#include <pthread.h>

#include <cstdlib>

#include "foundation/memory.h"

// Shared by the creator and the new thread, so it must stay allocated until the thread has been
// joined.
struct Thread {
    pthread_t threadHandle;
    ThreadEntry entry;
    void* argument;
    // False when the system refused the thread; threadHandle then has no usable value and must not
    // be joined.
    bool isStarted;
};

// Recursive for its owner, as the debugger's lock is taken again inside a frame.
struct Mutex {
    pthread_mutex_t lock;
};

struct ConditionVariable {
    pthread_cond_t condition;
};

// Adapts ThreadEntry, which returns nothing, to the signature pthreads expects.
static void* runThread(void* record) {
    Thread* thread = (Thread*)record;
    thread->entry(thread->argument);
    return nullptr;
}

// Returns a record even if the thread could not start, in which case entry never runs.
Thread* createThread(ThreadEntry entry, void* argument) {
    Thread* thread = (Thread*)heapAllocOrExit(sizeof(Thread));
    thread->entry = entry;
    thread->argument = argument;
    // The new thread may run before this call returns, so entry and argument are filled in first.
    thread->isStarted = pthread_create(&thread->threadHandle, nullptr, runThread, thread) == 0;
    return thread;
}

// Waits for the entry function to return and then frees the record, so the pointer is dead
// afterwards.
void joinThread(Thread* thread) {
    if (!thread) return;
    if (thread->isStarted) pthread_join(thread->threadHandle, nullptr);
    free(thread);
}

Mutex* createMutex() {
    Mutex* mutex = (Mutex*)heapAllocOrExit(sizeof(Mutex));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->lock, &attributes);
    // The mutex keeps its recursive type; the attributes matter only during its initialization.
    pthread_mutexattr_destroy(&attributes);
    return mutex;
}

// No thread may still hold the mutex or be waiting for it.
void destroyMutex(Mutex* mutex) {
    if (!mutex) return;
    pthread_mutex_destroy(&mutex->lock);
    free(mutex);
}

void lockMutex(Mutex* mutex) { pthread_mutex_lock(&mutex->lock); }
void unlockMutex(Mutex* mutex) { pthread_mutex_unlock(&mutex->lock); }

ConditionVariable* createConditionVariable() {
    ConditionVariable* condition = (ConditionVariable*)heapAllocOrExit(sizeof(ConditionVariable));
    pthread_cond_init(&condition->condition, nullptr);
    return condition;
}

void destroyConditionVariable(ConditionVariable* condition) {
    if (!condition) return;
    pthread_cond_destroy(&condition->condition);
    free(condition);
}

// The caller must hold the mutex exactly once: a recursively held lock is not
// released by the wait.
void waitConditionVariable(ConditionVariable* condition, Mutex* mutex) {
    // Releases the lock while sleeping and holds it again on return. Wake-ups can be spurious, so
    // callers recheck their condition in a loop.
    pthread_cond_wait(&condition->condition, &mutex->lock);
}

void wakeAllConditionVariable(ConditionVariable* condition) { pthread_cond_broadcast(&condition->condition); }
