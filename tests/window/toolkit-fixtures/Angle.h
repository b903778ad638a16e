// A header that includes a Qt header in angle brackets, spaced out.
#pragma once
  #  include <QWidget>
