// The map caches' items on disk: whatever else stands under an item's name (a link to an endless
// device, a pipe, a link, a file past the cap) is no item: it is read without following a link,
// without waiting on a pipe and never past the cap, and the next fetch stores the item again.

#include "platform/map/MapDiskCache.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace map_disk_cache_test
{

TEST(MapDiskCache, AnItemThatIsNoFileIsNoItem)
{
    QTemporaryDir dir;
    MapDiskCache cache(dir.filePath("cache"));
    MapDiskCache::Item item;
    item.body = "a tile";
    item.etag = "\"1\"";
    ASSERT_TRUE(cache.put("osm/3/4/9", item));
    const QString elsewhere = dir.filePath("cache/osm/3/4/9.item");
    for (const PlantedEntry kind :
         {PlantedEntry::linkToZero, PlantedEntry::fifo, PlantedEntry::linkToFile, PlantedEntry::oversized}) {
        SCOPED_TRACE(plantedName(kind));
        const QString key = QStringLiteral("osm/3/4/%1").arg(int(kind));
        ASSERT_TRUE(cache.put(key, item));
        const QString path = dir.filePath("cache/" + key + ".item");
        ASSERT_TRUE(plantEntry(path, kind, elsewhere, MapDiskCache::kMaxItemBytes + 8192));
        EXPECT_EQ(cache.get(key), std::nullopt);
        // Fetched again, the item is a file of its own once more; what the link named is untouched.
        ASSERT_TRUE(cache.put(key, item));
        const std::optional<MapDiskCache::Item> again = cache.get(key);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->body, item.body);
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    }
    EXPECT_EQ(cache.get("osm/3/4/9")->body, item.body);
}

} // namespace map_disk_cache_test
