#pragma once

#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A shown, active window of the given size, the default theme and no motion; everything it held
// is gone after the test.
class KitWindowTest : public ::testing::Test {
protected:
    explicit KitWindowTest(QSize size) : m_size(size) { }
    void SetUp() override
    {
        Gallery::reset();
        core::KitTheme::instance().setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(m_size);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override
    {
        core::KitTheme::instance().setReducedMotion(false);
        window.reset();
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<QWidget> window;

private:
    QSize m_size;
};
