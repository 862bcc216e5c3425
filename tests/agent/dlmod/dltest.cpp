// A loadable module for the dlmod tests: one read-only integer at
// 1.3.6.1.3.7734.1.0, registered by init_dltest and withdrawn by
// deinit_dltest, which also appends a line to the file named by
// DLTEST_MARKER so that the test sees the call.
#include <cstdio>
#include <cstdlib>

#include <varlune/agent/agent_registry.h>
#include <varlune/agent/instance.h>

namespace {
int32_t answer = 4242;
const oid kAt[] = {1, 3, 6, 1, 3, 7734, 1, 0};
} // namespace

extern "C" {

__attribute__((visibility("default"))) void init_dltest(void) {
    varlune_instance_register_int_ro("dltest", kAt, sizeof kAt / sizeof kAt[0], &answer, nullptr);
}

__attribute__((visibility("default"))) void deinit_dltest(void) {
    unregister_mib_subtree(kAt, sizeof kAt / sizeof kAt[0]);
    if (const char *marker = std::getenv("DLTEST_MARKER")) {
        if (FILE *f = std::fopen(marker, "a")) {
            std::fputs("deinit_dltest\n", f);
            std::fclose(f);
        }
    }
}
}
