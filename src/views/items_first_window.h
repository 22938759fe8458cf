#pragma once

#include <QQuickWindow>

#include <memory>

namespace kiv {

// Deletes a Qt Quick window's items before the window itself. Qt lets go of a window's scene graph
// first and deletes its items after: when it was the last window, the render context is invalidated
// by then, and the textures those items leave behind (an Image's) wait for a release that never comes.
// Items deleted first leave them while the window's scene graph still frees them.
struct ItemsFirstWindowDeleter {
    void operator()(QQuickWindow* window) const;
};

using ItemsFirstWindow = std::unique_ptr<QQuickWindow, ItemsFirstWindowDeleter>;

}  // namespace kiv
