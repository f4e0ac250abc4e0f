/*
 * Looks up command names by prefix in a fixed list that is built on first use and shared
 * afterwards. The lookup is a plain scan that stops at the limit and then sorts what it found.
 */
#include "sessions/smart/SmartCommands.h"

#include <algorithm>

namespace velkor {

namespace {

constexpr int maxSuggestions = 10;

} // namespace

const QStringList& builtInCommands()
{
    // The pieces join into one string, so each but the last must end with a space, or two names
    // would merge into one.
    static const QStringList commands =
        QStringLiteral("alias awk bg cat cd chgrp chmod chown clear cp cron crontab curl cut date df diff "
                       "dig dir du echo egrep "
                       "env exit export fg find free grep groups gzip head history htop id ifconfig ip jobs "
                       "kill killall less ln "
                       "locate ls man mkdir mv nano netstat nice nohup passwd ping ps pwd reboot rm rmdir "
                       "scp sed shutdown sleep "
                       "sort ssh stat sudo su tail tar tee time top touch tr uname uniq uptime useradd "
                       "userdel usermod vi vim w wc "
                       "wget who whoami xargs yes zip unzip apt apt-get dnf yum pacman systemctl journalctl "
                       "service ufw iptables "
                       "mount umount fdisk mkfs fsck rsync lsof ss nc telnet traceroute nslookup git docker "
                       "docker-compose kubectl "
                       "helm terraform ansible python python3 node npm yarn cargo go java javac gcc g++ make "
                       "cmake gradle maven mvn "
                       "perl ruby php composer pip pip3 virtualenv conda emacs code tmux screen zsh bash sh "
                       "fish jq yq tree watch "
                       "bc cal")
            .split(QLatin1Char(' '));
    return commands;
}

QStringList suggestCommands(QStringView line)
{
    if (line.trimmed().isEmpty() || line.contains(QLatin1Char(' ')))
        return {};
    const QString prefix = line.toString().toLower();
    QStringList found;
    for (const QString& name : builtInCommands()) {
        if (name.startsWith(prefix)) {
            found.append(name);
            // The limit applies before the sort, so list order decides who gets in: "c" fills up
            // with cat through curl, and the shorter cut is left out. The sort then puts cd and cp
            // first.
            if (found.size() == maxSuggestions)
                break;
        }
    }
    // Stability keeps list order among equal lengths: "di" finds diff, dig, dir and returns dig,
    // dir, diff.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    return found;
}

} // namespace velkor
