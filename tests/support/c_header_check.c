/* Compiled as strict C11: outside programs and modules include this header. */
#include <varlune/varlune.h>

int main(void) {
    return 0;
}
