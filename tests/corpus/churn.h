// Work with no synchronisation in it, for the corpus programs: an access in
// flight before it stays in flight through all of it.
#ifndef CORPUS_CHURN_H
#define CORPUS_CHURN_H

static unsigned long churn(unsigned long seed, long rounds)
{
    for (long i = 0; i < rounds; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

#endif
