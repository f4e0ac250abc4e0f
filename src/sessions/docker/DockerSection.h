#pragma once

#include <array>

#include <QString>

#include "widgets/AppIcons.h"

namespace velkor {

// The sections of the Docker dashboard, in the order of its section list.
enum class DockerSection
{
    Dashboard,
    Containers,
    Images,
    Volumes,
    Networks,
    Compose,
    Build
};

inline constexpr std::array allDockerSections{
    DockerSection::Dashboard, DockerSection::Containers, DockerSection::Images, DockerSection::Volumes,
    DockerSection::Networks,  DockerSection::Compose,    DockerSection::Build};

QString dockerSectionLabel(DockerSection section);
// "DockerSection." and the value's name, e.g. "DockerSection.containers".
QString dockerSectionText(DockerSection section);
AppIcon dockerSectionIcon(DockerSection section);
// The form sections: a refresh loads nothing while one of them is shown.
bool isDockerFormSection(DockerSection section);

} // namespace velkor
