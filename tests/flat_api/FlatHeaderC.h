#ifndef QND_TESTS_FLAT_API_FLATHEADERC_H
#define QND_TESTS_FLAT_API_FLATHEADERC_H

/* The functions of the C translation unit FlatHeaderC.c. */

#include "flat_api/QuendaliFlatAPI.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** The sizes and field offsets of every record in FlatLayoutFields.h order, as C sees them;
 *  the number of entries (written up to `capacity`). */
size_t FlatLayoutC(size_t* out, size_t capacity);
/** A chain of `count` audio objects, each with texts, a property, an attribute, a thumbnail
 *  and a resource, all from malloc (the caller frees it with FreeMediaItemList). */
iteminfo* FlatBuildItemsC(int count);
/** A server table whose object-list slot counts successes and frees the list, and whose
 *  device slot counts removals. */
MscpInitCallbacks FlatTableC(void);
/** The calls counted by that table. */
int FlatCallsC(void);

#ifdef __cplusplus
}
#endif

#endif
