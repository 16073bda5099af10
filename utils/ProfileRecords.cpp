/*
 * Defines the construction, copying and destruction of the profile records out of line; copies are
 * memberwise, and constructors set only the members that have no default of their own.
 */
#include "utils/ProfileRecords.h"

namespace lontavo {
namespace profile_utils {

// Kind 0 is IMAGE, so UNKNOWN has to be set explicitly; a zeroed item would pass for an image.
Item::Item() : item_type(UNKNOWN) {}

Item::Item(ItemType type) : item_type(type) {}

ItemRes::ItemRes() : size(0) {}

// Declaring the copy operations suppresses the implicit moves, so moving a resource copies its
// texts.
ItemRes::ItemRes(ItemRes const& other) = default;

ItemRes& ItemRes::operator=(ItemRes const& other) = default;

ItemRes::~ItemRes() = default;

MediaItem::MediaItem() : Item(UNKNOWN) {}

MediaItem::MediaItem(MediaItem const& other) = default;

MediaItem& MediaItem::operator=(MediaItem const& other) = default;

MediaItem::~MediaItem() = default;

PlayItem::PlayItem() = default;

PlayItem::PlayItem(PlayItem const& other) = default;

PlayItem& PlayItem::operator=(PlayItem const& other) = default;

PlayItem::~PlayItem() = default;

// Without these initialisers both scalars would be indeterminate in a default-initialised entry.
PlaylistItem::PlaylistItem() : size(0), type(Item::UNKNOWN) {}

PlaylistItem::PlaylistItem(PlaylistItem const& other) = default;

PlaylistItem& PlaylistItem::operator=(PlaylistItem const& other) = default;

PlaylistItem::~PlaylistItem() = default;

BGMItem::BGMItem() = default;

BGMItem::BGMItem(BGMItem const& other) = default;

BGMItem& BGMItem::operator=(BGMItem const& other) = default;

BGMItem::~BGMItem() = default;

LocalContentInfo::LocalContentInfo() = default;

LocalContentInfo::LocalContentInfo(LocalContentInfo const& other) = default;

LocalContentInfo& LocalContentInfo::operator=(LocalContentInfo const& other) = default;

LocalContentInfo::~LocalContentInfo() = default;

}  // namespace profile_utils
}  // namespace lontavo
