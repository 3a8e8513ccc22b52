#pragma once

// The accessible of a download's progress bar: a progress bar with its value, from 0 to 1, which Qt Quick 6.4
// gives its ProgressBar no value of. A bar takes it by declaring the property "progressAccessibleName" (its
// accessible name) in its own QML type (DownloadProgressBar.qml).
namespace downloadprogress {

// Makes every such bar whose accessible is created from now on use this one. Call before the first bar is made;
// calling it again does nothing.
void installAccessibility();

} // namespace downloadprogress
