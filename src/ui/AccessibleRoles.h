#pragma once

class QLabel;
class QWidget;

// Makes screen readers present the painted spinner as an animation, the painted status
// symbols as images, each phase block as an alert, a marked label as a heading, and the
// download bar with the true percentage. Idempotent.
void installAccessibleRoles();

// The label is the window's heading; mark it before its text is set, since screen readers
// may ask for its interface from then on. Its accessible name must carry its text.
void markAsHeading(QLabel &label);

// Screen readers skip the widget inside a phase block, because another element of the block
// already says what it says.
void hideFromScreenReaders(QWidget &widget);
