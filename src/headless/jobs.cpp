/*
 * Runs a job for each ROM on a pool of threads and reports the results in the order the ROMs were
 * given. Workers take the next index under a lock, run the job with its reports captured into that
 * ROM's own output, then set its finished flag and signal. The calling thread walks the results by
 * index, waiting for each, and is the one that prints and adds report cases, so neither needs a
 * lock.
 */
#include "headless/jobs.h"

#include <pthread.h>

#include <cstdlib>

#include "foundation/clock.h"
#include "foundation/memory.h"
#include "foundation/report.h"
#include "foundation/text.h"
#include "headless/junit.h"

// Written by the thread that runs the job, and left to the collecting thread once finished is set
// under the lock.
struct JobResult {
    RunOutput output;
    int status;
    int64_t microseconds;
    bool finished;
};

struct JobQueue {
    const char* const* romPaths;
    int64_t romCount;
    RomJob job;
    void* context;
    JobResult* results;  // one per ROM, in the heap
    pthread_mutex_t lock;
    pthread_cond_t finishedOne;
    int64_t nextToStart;  // guarded by the lock, as are the results' finished flags
};

static void runOneJob(JobQueue* queue, int64_t index) {
    // No lock is needed here: an index is handed out once, so no other thread writes this slot.
    JobResult* result = &queue->results[index];
    result->output.keep = true;
    ReportSink sink;
    // The sink is on this stack, so the capture has to be released before returning.
    captureReports(&result->output, &sink);
    int64_t start = getMicroseconds();
    // Negative means the job set no time of its own; zero counts as a time it did set.
    int64_t runMicroseconds = -1;
    result->status = queue->job(queue->romPaths[index], &result->output, queue->context, &runMicroseconds);
    result->microseconds = runMicroseconds >= 0 ? runMicroseconds : getMicroseconds() - start;
    releaseReports();
}

static void* workOnQueue(void* argument) {
    JobQueue* queue = (JobQueue*)argument;
    for (;;) {
        pthread_mutex_lock(&queue->lock);
        // Each worker raises this once more when nothing is left, so it may end above romCount.
        int64_t index = queue->nextToStart++;
        pthread_mutex_unlock(&queue->lock);
        if (index >= queue->romCount) return nullptr;
        runOneJob(queue, index);
        pthread_mutex_lock(&queue->lock);
        queue->results[index].finished = true;
        // The collector waits for one particular ROM, so it rechecks that ROM's flag after each
        // wake-up.
        pthread_cond_broadcast(&queue->finishedOne);
        pthread_mutex_unlock(&queue->lock);
    }
}

int runJobs(const char* const* romPaths, int64_t romCount, int32_t threadCount, RomJob job, void* context,
            JunitReport* junit) {
    JobQueue queue = {};
    queue.romPaths = romPaths;
    queue.romCount = romCount;
    queue.job = job;
    queue.context = context;
    // Room for at least one, so an empty list does not ask for zero bytes. Zeroing then leaves
    // each finished flag false.
    size_t resultBytes = sizeof(JobResult) * (size_t)(romCount > 0 ? romCount : 1);
    queue.results = (JobResult*)heapAllocOrExit(resultBytes);
    zeroMemory(queue.results, (int64_t)resultBytes);
    pthread_mutex_init(&queue.lock, nullptr);
    pthread_cond_init(&queue.finishedOne, nullptr);

    if (threadCount > romCount) threadCount = (int32_t)romCount;
    pthread_t* threads = (pthread_t*)heapAllocOrExit(sizeof(pthread_t) * (size_t)(threadCount > 0 ? threadCount : 1));
    int32_t started = 0;
    // Fewer threads than asked for still run every ROM; none at all, and this
    // thread runs them itself, one after another.
    while (started < threadCount && pthread_create(&threads[started], nullptr, workOnQueue, &queue) == 0) started++;

    // Starting at 0, statuses 0, 2 and 1 give 2, and an empty list gives 0.
    int highest = 0;
    // If the second ROM finishes before the first, its lines stay in its output until the first
    // has been printed.
    for (int64_t i = 0; i < romCount; i++) {
        JobResult* result = &queue.results[i];
        if (started == 0) {
            pthread_mutex_lock(&queue.lock);
            queue.nextToStart = i + 1;
            pthread_mutex_unlock(&queue.lock);
            runOneJob(&queue, i);
        } else {
            pthread_mutex_lock(&queue.lock);
            while (!result->finished) pthread_cond_wait(&queue.finishedOne, &queue.lock);
            pthread_mutex_unlock(&queue.lock);
        }
        char* prefix = stringAppend(heapAllocOrExit, heapReallocOrExit, nullptr, romPaths[i]);
        prefix = stringAppend(heapAllocOrExit, heapReallocOrExit, prefix, "\t");
        printKeptWithPrefix(&result->output, prefix);
        // The string handle points past its array header, and the header is where the heap block
        // starts.
        free(arrayHeaderOf(prefix));
        if (junit) addJunitCase(junit, romPaths[i], result->status, &result->output, result->microseconds);
        if (result->status > highest) highest = result->status;
        // Freed as soon as it is printed and reported, so a long run does not hold the text of
        // ROMs already dealt with.
        clearOutput(&result->output);
    }
    // A worker may still be releasing the lock or fetching a last index after the final result is
    // in. The queue lives on this stack, so the threads must be gone before its parts are freed.
    for (int32_t i = 0; i < started; i++) pthread_join(threads[i], nullptr);
    free(threads);
    free(queue.results);
    pthread_cond_destroy(&queue.finishedOne);
    pthread_mutex_destroy(&queue.lock);
    return highest;
}
