#pragma once

#include <QString>

#include <exception>

// The one place that turns an error ending a run into the text the window shows.
QString userFacingDescription(std::exception_ptr error);
