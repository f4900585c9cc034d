// SPDX-License-Identifier: MIT
// mount.cpp - a mount's claims on the sector map.

#include "fs/mount.h"

namespace d88 {

void mapMount(const Disk& disk, const Mount& mount, SectorMap* map) {
    map->start(disk, mount.shape);
    for (const SystemArea& area : mount.system) map->claimArea(area.at, area.role);
    if (mount.filesKnown)
        for (size_t i = 0; i < mount.files.size(); i++)
            for (const ClaimedSector& sector : mount.files[i].sectors)
                map->claimFile(sector.at, int(i), sector.fileSector);
    map->finish(disk);
}

}  // namespace d88
