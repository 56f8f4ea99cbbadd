// The program's OpenMP tool, a library's code: thread 1's callback at the
// start of a worksharing loop waits until thread 0's callback at the loop's
// end has posted.
#include <omp-tools.h>
#include <omp.h>
#include <semaphore.h>
#include <stddef.h>

static sem_t loop_ended;

static void on_work(ompt_work_t kind, ompt_scope_endpoint_t endpoint, ompt_data_t *parallel,
                    ompt_data_t *task, uint64_t count, const void *code)
{
    (void)parallel, (void)task, (void)count, (void)code;
    if (kind != ompt_work_loop)
        return;
    if (endpoint == ompt_scope_end && omp_get_thread_num() == 0)
        sem_post(&loop_ended);
    if (endpoint == ompt_scope_begin && omp_get_thread_num() == 1)
        sem_wait(&loop_ended);
}

static int initialize(ompt_function_lookup_t lookup, int device, ompt_data_t *data)
{
    (void)device, (void)data;
    ompt_set_callback_t set_callback = (ompt_set_callback_t)lookup("ompt_set_callback");
    sem_init(&loop_ended, 0, 0);
    set_callback(ompt_callback_work, (ompt_callback_t)on_work);
    return 1;
}

static void finalize(ompt_data_t *data)
{
    (void)data;
}

ompt_start_tool_result_t *ompt_start_tool(unsigned int version, const char *runtime)
{
    (void)version, (void)runtime;
    static ompt_start_tool_result_t result = {initialize, finalize, {0}};
    return &result;
}
