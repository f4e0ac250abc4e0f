#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ssh/SshError.h"

namespace velkor::native {

// The dashboard's rows, every field a text ("" when the command line gives none).
struct DockerContainerRow
{
    std::string id, names, image, state, status, created, ports;
};
struct DockerImageRow
{
    std::string id, repository, tag, size, created;
};
struct DockerNetworkRow
{
    std::string id, name, driver, scope;
};
struct DockerVolumeRow
{
    std::string name, driver, mountpoint;
};

// The listing command lines; each prints its rows with the "{{json .}}" template, which the
// Docker command line answers with one object a line and podman's with one array.
std::string dockerContainersCommand();
std::string dockerImagesCommand();
std::string dockerNetworksCommand();
std::string dockerVolumesCommand();

// The five container actions exactly; anything else is refused. The id is shell-quoted and
// follows "--", so it can be neither a second command nor an option.
SshResult<std::string> dockerContainerActionCommand(std::string_view containerId, std::string_view action);

// Parse the listing commands' output. Keys are matched without regard to case, so both the
// Docker command line's and podman's field names are read.
SshResult<std::vector<DockerContainerRow>> parseDockerContainers(std::string_view output);
SshResult<std::vector<DockerImageRow>> parseDockerImages(std::string_view output);
SshResult<std::vector<DockerNetworkRow>> parseDockerNetworks(std::string_view output);
SshResult<std::vector<DockerVolumeRow>> parseDockerVolumes(std::string_view output);

// A byte count as the Docker command line shows it ("4.26MB", decimal units).
std::string dockerHumanSize(double bytes);

} // namespace velkor::native
