#ifndef VARLUNE_CRYPTO_H
#define VARLUNE_CRYPTO_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
