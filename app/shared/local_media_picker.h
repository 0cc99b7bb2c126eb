#pragma once

#include "core/service/local_media_utility.h"

class QWidget;

// The system's open-file dialog as the picker of LocalMediaUtility; the file is not read here.
core::LocalMediaUtility::FilePicker systemLocalMediaPicker(QWidget *parent);
