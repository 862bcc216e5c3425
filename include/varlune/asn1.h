#ifndef VARLUNE_ASN1_H
#define VARLUNE_ASN1_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
