/*
 * Maps each dashboard section to its label, its text key and its icon, and tells form sections
 * from listing ones. The functions keep no state; the driver asks the last of them before and
 * during refreshes. A new section needs a case in each switch and an entry in allDockerSections.
 */
#include "sessions/docker/DockerSection.h"

namespace velkor {

// The switch has no default, so compilers that check enum switches can warn about a forgotten
// section. The empty string after it is reached only by a value outside the enumerators.
QString dockerSectionLabel(DockerSection section)
{
    switch (section) {
    case DockerSection::Dashboard:
        return QStringLiteral("Dashboard");
    case DockerSection::Containers:
        return QStringLiteral("Containers");
    case DockerSection::Images:
        return QStringLiteral("Images");
    case DockerSection::Volumes:
        return QStringLiteral("Volumes");
    case DockerSection::Networks:
        return QStringLiteral("Networks");
    case DockerSection::Compose:
        return QStringLiteral("Compose");
    case DockerSection::Build:
        return QStringLiteral("Build");
    }
    return {};
}

QString dockerSectionText(DockerSection section)
{
    switch (section) {
    case DockerSection::Dashboard:
        return QStringLiteral("DockerSection.dashboard");
    case DockerSection::Containers:
        return QStringLiteral("DockerSection.containers");
    case DockerSection::Images:
        return QStringLiteral("DockerSection.images");
    case DockerSection::Volumes:
        return QStringLiteral("DockerSection.volumes");
    case DockerSection::Networks:
        return QStringLiteral("DockerSection.networks");
    case DockerSection::Compose:
        return QStringLiteral("DockerSection.compose");
    case DockerSection::Build:
        return QStringLiteral("DockerSection.build");
    }
    return {};
}

// Containers, images and volumes use the same icons as their dashboard cards, so change both
// places together. Unlike the text functions, the fallback here is a real icon.
AppIcon dockerSectionIcon(DockerSection section)
{
    switch (section) {
    case DockerSection::Dashboard:
        return AppIcons::workspaceIcon;
    case DockerSection::Containers:
        return AppIcons::sessionIcon;
    case DockerSection::Images:
        return AppIcons::fileIcon;
    case DockerSection::Volumes:
        return AppIcons::folderIcon;
    case DockerSection::Networks:
        return AppIcons::connectedIcon;
    case DockerSection::Compose:
        return AppIcons::groupIcon;
    case DockerSection::Build:
        return AppIcons::maintenanceIcon;
    }
    return AppIcons::sessionIcon;
}

// A section missing here is treated as a listing, and the driver then loads at least the
// containers while it is shown.
bool isDockerFormSection(DockerSection section)
{
    return section == DockerSection::Compose || section == DockerSection::Build;
}

} // namespace velkor
