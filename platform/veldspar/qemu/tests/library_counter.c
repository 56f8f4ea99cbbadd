// The racy counter in a library of the program's own, outside the system's
// directories: in scope by default.
long library_counter;

void* library_worker(void) {
    for (int i = 0; i < 4000000; ++i) library_counter++;
    return 0;
}
