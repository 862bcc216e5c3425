/* Compiled as strict C11: loadable modules include the agent's headers. */
#include <varlune/varlune.h>
#include <varlune/agent/agent.h>

int main(void) {
    return 0;
}
