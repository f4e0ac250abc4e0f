#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "native/WireCodec.h"

class QLabel;
class QWidget;

namespace velkor {

// The listing panels of the dashboard's sections, built afresh from the lists they show. Every
// remote text in them goes through visibleText, in plain-text labels.
using DockerActionCallback = std::function<void(const QString& containerId, const QString& action)>;

// The dashboard's bold heading (1.4 times the text size), a plain-text label.
QLabel* dockerHeading(const QString& text);

// Lower-cased state "running".
bool isDockerContainerRunning(const wire::DockerContainer& container);
// The actions menu of a container, in order: (label, action word).
QList<std::pair<QString, QString>> dockerContainerActions(const wire::DockerContainer& container);

QWidget* makeDockerDashboardPanel(const QList<wire::DockerContainer>& containers,
                                  const QList<wire::DockerImage>& images,
                                  const QList<wire::DockerVolume>& volumes);
QWidget* makeDockerContainersPanel(const QList<wire::DockerContainer>& containers,
                                   const DockerActionCallback& onAction);
// Puts the new texts into a containers panel that shows the same containers in the same states;
// false (nothing changed) when the cards must be made again.
bool updateDockerContainersPanel(QWidget* panel, const QList<wire::DockerContainer>& containers);
QWidget* makeDockerImagesPanel(const QList<wire::DockerImage>& images);
QWidget* makeDockerVolumesPanel(const QList<wire::DockerVolume>& volumes);
QWidget* makeDockerNetworksPanel(const QList<wire::DockerNetwork>& networks);

} // namespace velkor
