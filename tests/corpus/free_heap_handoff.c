// verdict: race-free
// Heap messages passed through a mutex-protected mailbox; whoever holds a
// message owns it exclusively.
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

// A sender thread pushes 500 numbered messages onto a linked list, and main takes the whole list
// in one go and frees each message outside the lock. The list head and sender_done are shared
// under mailbox_lock, and one condition variable announces changes to either. Main stops once the
// sender is done and the list is empty, then joins the sender.
enum { MESSAGES = 500 };

struct message {
    int sequence;
    char body[48];
    struct message *next;
};

static struct message *mailbox;
static int sender_done;
static pthread_mutex_t mailbox_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t mailbox_filled = PTHREAD_COND_INITIALIZER;

static void *send_messages(void *arg)
{
    (void)arg;
    for (int s = 0; s < MESSAGES; s++) {
        struct message *m = malloc(sizeof *m);
        m->sequence = s;
        snprintf(m->body, sizeof m->body, "message %d", s);
        pthread_mutex_lock(&mailbox_lock);
        // Pushing at the head makes a batch come out newest first; the totals don't depend on
        // order.
        m->next = mailbox;
        mailbox = m;
        pthread_cond_signal(&mailbox_filled);
        pthread_mutex_unlock(&mailbox_lock);
    }
    pthread_mutex_lock(&mailbox_lock);
    sender_done = 1;
    pthread_cond_signal(&mailbox_filled);
    pthread_mutex_unlock(&mailbox_lock);
    return NULL;
}

int main(void)
{
    pthread_t sender;
    pthread_create(&sender, NULL, send_messages, NULL);
    long received = 0, sequence_sum = 0;
    for (;;) {
        pthread_mutex_lock(&mailbox_lock);
        // Testing sender_done as well keeps main from sleeping forever once the last message is
        // taken.
        while (mailbox == NULL && !sender_done)
            pthread_cond_wait(&mailbox_filled, &mailbox_lock);
        struct message *batch = mailbox;
        mailbox = NULL;
        int done = sender_done;
        pthread_mutex_unlock(&mailbox_lock);
        while (batch != NULL) {
            // The link is saved first because free ends the message's lifetime.
            struct message *next = batch->next;
            sequence_sum += batch->sequence + (batch->body[0] == 'm');
            received++;
            free(batch);
            batch = next;
        }
        if (done && batch == NULL) {
            pthread_mutex_lock(&mailbox_lock);
            int empty = mailbox == NULL;
            pthread_mutex_unlock(&mailbox_lock);
            if (empty)
                break;
        }
    }
    pthread_join(sender, NULL);
    printf("received %ld (%ld)\n", received, sequence_sum);
    return 0;
}
