/*
 * The umbrella header of the varlune library: programs and loadable modules
 * include this one.
 */
#ifndef VARLUNE_VARLUNE_H
#define VARLUNE_VARLUNE_H

#include <varlune/types.h>
#include <varlune/tools.h>
#include <varlune/logging.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/callback.h>
#include <varlune/read_config.h>

#endif
