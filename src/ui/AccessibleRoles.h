#pragma once

// Makes screen readers present the painted spinner as an animation and the painted status
// symbols as images. Idempotent.
void installAccessibleRoles();
