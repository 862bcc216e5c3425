/*
 * Basic types, limits and the export macro shared by every public header.
 */
#ifndef VARLUNE_TYPES_H
#define VARLUNE_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <varlune/platform_types.h>

#ifdef __cplusplus
#define VARLUNE_BEGIN_DECLS extern "C" {
#define VARLUNE_END_DECLS }
#else
#define VARLUNE_BEGIN_DECLS
#define VARLUNE_END_DECLS
#endif

/* Marks the C entry points that never let an exception out; it is part of
 * a function's type in C++, so declaration and definition carry it alike. */
#ifdef __cplusplus
#define VARLUNE_NOEXCEPT noexcept
#else
#define VARLUNE_NOEXCEPT
#endif

#if defined(_WIN32) && defined(__GNUC__)
/* The DLL's exports are named by its module definition file. */
#define VARLUNE_EXPORT
#define VARLUNE_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define VARLUNE_EXPORT __attribute__((visibility("default")))
#define VARLUNE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VARLUNE_EXPORT
#define VARLUNE_PRINTF(fmt, args)
#endif

/* Exported variables. A program linked against the DLL's import library
 * reaches them only through the import table, so it must see them declared
 * dllimport (else it reads the import thunk); the library's own build
 * exports them, and a static build of its objects (the tests) does neither. */
#if defined(_WIN32)
#if defined(VARLUNE_BUILDING_LIBRARY)
#define VARLUNE_EXPORT_DATA __declspec(dllexport)
#elif defined(VARLUNE_STATIC)
#define VARLUNE_EXPORT_DATA
#else
#define VARLUNE_EXPORT_DATA __declspec(dllimport)
#endif
#else
#define VARLUNE_EXPORT_DATA VARLUNE_EXPORT
#endif

VARLUNE_BEGIN_DECLS

/* One sub-identifier of an object identifier. */
typedef uint32_t oid;

/* The protocol's fixed limits. */
#define VARLUNE_MAX_OID_LEN 128           /* sub-identifiers in any OID */
#define VARLUNE_MAX_SUBID 0xFFFFFFFFu     /* largest sub-identifier */
#define VARLUNE_RECEIVE_BUFFER_SIZE 65536 /* bytes read per datagram or stream chunk */

typedef unsigned char u_char;

VARLUNE_END_DECLS

#endif
