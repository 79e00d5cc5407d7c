/* A library that is not ours: no frame pointers, its own thread. */
#include <pthread.h>

static void* crash_here(void* arg)
{
    (void)arg;
    volatile unsigned long address = 16; /* not a constant: no bounds warning */
    *(volatile int*)address = 1;
    return 0;
}

void qn_foreign_crash_on_own_thread(void)
{
    pthread_t thread;
    if (pthread_create(&thread, 0, crash_here, 0) == 0)
        pthread_join(thread, 0);
}
