// A loadable module without the entry point its name asks for.
extern "C" __attribute__((visibility("default"))) int dlnoinit_present(void) {
    return 1;
}
