#ifndef QND_FLAT_API_DLNARECORDS_H
#define QND_FLAT_API_DLNARECORDS_H

/*
 * The device list's functions over the flat API's content records (iteminfo, resourceinfo,
 * attributes, ThumbnailInfo): new records and deep copies of whole chains, and the release of
 * resource, attribute and thumbnail records. They live here, beside the records, because the
 * device list's folder lies below the flat API's and cannot see them. Everything comes from
 * the C heap, so the flat API's free functions (FreeMediaItemList for an item chain) release
 * what these make and the other way round. The copies take the source first and the
 * destination second, a destination the caller made with the matching new function.
 */

#include "flat_api/FlatRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A zero-filled item of type 4 (neither image, audio nor video), or NULL. */
iteminfo* newDlnaItem(void);
/** A zero-filled resource, or NULL. */
resourceinfo* newDlnaResource(void);
/** A zero-filled name and value pair, or NULL. */
attributes* newDlnaAttributes(void);
/** A zero-filled thumbnail, or NULL. */
ThumbnailInfo* newDlnaThumbnail(void);

/** Copies an item and the rest of its chain (texts, numbers, resources, attribute and
 *  property lists, thumbnail; absent parts stay NULL): 1; 0 for a NULL argument (also written
 *  to standard output) or when memory runs out (the half copy is released with
 *  FreeMediaItemList). */
int copyDlnaQuendaliItem(iteminfo* src, iteminfo* dst);
/** Copies a resource and the rest of its chain, every field: 1, or 0. */
int copyDlnaQuendaliResource(resourceinfo* src, resourceinfo* dst);
/** Copies a name and value pair and the rest of its chain: 1, or 0. */
int copyDlnaQuendaliAttributes(attributes* src, attributes* dst);
/** Copies a thumbnail's four texts: 1, or 0. */
int copyDlnaQuendaliThumbnail(ThumbnailInfo* src, ThumbnailInfo* dst);

/** Releases every text and record of a resource chain: 1 (also for NULL). */
int freeDlnaResource(resourceinfo* list);
/** Releases every name, value and record of a chain: 1 (also for NULL). */
int freeDlnaAttributes(attributes* list);
/** Releases a thumbnail's four texts and the record: 1 (also for NULL). */
int freeDlnaThumbnail(ThumbnailInfo* thumbnail);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* QND_FLAT_API_DLNARECORDS_H */
