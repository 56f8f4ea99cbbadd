/* One global per C type case of type_text_test.cpp, named after the case. */
struct counters {
    long a;
    long b;
};
union word {
    int i;
    float f;
};
enum color { red, green };
typedef unsigned long tally_t;

int plain_int;
unsigned long plain_ulong;
double plain_double;
_Bool plain_bool;
struct counters record;
union word overlay;
enum color shade;
tally_t tallies;
const char* text;
/* The const stands after the star and so binds to the pointer, the reverse of text above. */
char* const fixed_text;
char** text_list;
void* opaque;
struct counters* record_ptr;
volatile int ready;
const volatile int status;
const int limits[3];
long hist[64];
int grid[4][8];
char* names[4];
int (*row)[8];
void (*handler)(int);
int (*nullary)(void);
int (*formatter)(const char*, ...);
_Atomic int atomic_int;
struct {
    int x;
} unnamed_record;

/* Holds a static local, which debug info describes as a global too; the test looks it up as
   bump::count. */
int bump(void)
{
    static int count;
    return ++count;
}
