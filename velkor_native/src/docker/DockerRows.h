#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/NativeTypes.h"
#include "ssh/SshError.h"

namespace velkor::native {

// The rows are the wire records (every field a text, "" when the command line gives none).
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
SshResult<std::vector<DockerContainer>> parseDockerContainers(std::string_view output);
SshResult<std::vector<DockerImage>> parseDockerImages(std::string_view output);
SshResult<std::vector<DockerNetwork>> parseDockerNetworks(std::string_view output);
SshResult<std::vector<DockerVolume>> parseDockerVolumes(std::string_view output);

// A byte count as the Docker command line shows it ("4.26MB", decimal units).
std::string dockerHumanSize(double bytes);

} // namespace velkor::native
