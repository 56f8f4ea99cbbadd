// Loaded by the fake program after start-up.
extern "C" int lateFunctionLine;
extern "C" __attribute__((visibility("default"))) int lateFunction() { return __LINE__; }
int lateFunctionLine = lateFunction();
