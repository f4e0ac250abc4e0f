// The readers of the docker listing commands' output over any text a host could print; the
// first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "docker/DockerRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace velkor::native;
    const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        (void)parseDockerContainers(output);
        break;
    case 1:
        (void)parseDockerImages(output);
        break;
    case 2:
        (void)parseDockerNetworks(output);
        break;
    default:
        (void)parseDockerVolumes(output);
        break;
    }
    return 0;
}
