/*
 * Asks the capture backend for its applications, keeps the first entry of each id and sorts them
 * by name in locale order.
 */
#include "recording/applist.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <set>

namespace murmelo {

QList<AppEntry> capturableApps(CaptureBackend& backend) {
    if (!backend.captureAccess())
        return {};
    auto content = backend.shareableContent();
    if (!content)
        return {};
    QList<AppEntry> list;
    std::set<std::string> seen;
    for (const auto& app : content->applications) {
        // insert reports whether the id is new: from ids a, b, a only the first two entries stay.
        if (app.id.empty() || !seen.insert(app.id).second)
            continue;
        list.append(app);
    }
    QCollator collator; // the user's locale
    std::stable_sort(list.begin(), list.end(), [&](const AppEntry& a, const AppEntry& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return list;
}

} // namespace murmelo
