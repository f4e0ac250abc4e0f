#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "native/WireCodec.h"
#include "sessions/docker/DockerSection.h"

namespace velkor {

// What a Docker dashboard shows of its session: the section, the last listings and the errors.
struct DockerViewState
{
    DockerSection section = DockerSection::Containers;
    QList<wire::DockerContainer> containers;
    QList<wire::DockerImage> images;
    QList<wire::DockerVolume> volumes;
    QList<wire::DockerNetwork> networks;
    std::optional<QString> connectError;
    std::optional<QString> refreshError;
    bool connecting = false;
    // The native session is open (the listing screen shows).
    bool connected = false;

    bool operator==(const DockerViewState&) const = default;
};

} // namespace velkor
