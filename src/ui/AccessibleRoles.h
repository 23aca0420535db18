#pragma once

// Makes screen readers present the painted spinner as an animation, the painted status
// symbols as images and each phase block as an alert. Idempotent.
void installAccessibleRoles();
