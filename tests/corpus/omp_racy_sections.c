// verdict: race  lines: 24 27
// Two sections both record which parser stage failed last.
#include <stdio.h>
#include <string.h>

static int last_failed_stage;

// Returns the number of '#' characters in text, so any nonzero result counts as a failure and an
// empty string gives 0.
static int check_header(const char *text)
{
    int bad = 0;
    for (size_t i = 0; i < strlen(text); i++)
        bad += text[i] == '#';
    return bad;
}

int main(void)
{
    // Two '#' here and one in body, so both sections take their failing branch.
    const char *header = "name,#value,#unit";
    const char *body = "a,1,m\nb,#2,s\n";
#pragma omp parallel sections
    {
#pragma omp section
        if (check_header(header))
            last_failed_stage = 1;
#pragma omp section
        if (check_header(body))
            last_failed_stage = 2;
    }
    printf("stage %d\n", last_failed_stage);
    return 0;
}
