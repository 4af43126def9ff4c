/*
 * Gives the form Qt's standard widget accessibility with the Window role.
 */
#include "app/MainFormAccessible.h"

#include "app/MainUnit.h"

MainFormAccessible::MainFormAccessible(TMainForm* form)
    : QAccessibleWidget(form, QAccessible::Window) {}
