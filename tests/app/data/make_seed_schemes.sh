#!/usr/bin/env bash
# Writes seed_schemes.json: the tonal-spot schemes (standard contrast) that the published colour
# utilities make for a few seeds in both brightnesses. Our own scheme generator is
# checked against this file; rerun only when the expected values are meant to change.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# 0.4.0 does not load under Node (an import without its .js suffix); 0.3.0 is the 2021 colour spec.
version="0.3.0"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
npm init -y >/dev/null
npm install --no-audit --no-fund --silent "@material/material-color-utilities@${version}" >/dev/null

cat >make.mjs <<'EOF'
import {Hct, SchemeTonalSpot} from '@material/material-color-utilities';

// The app's seeds, plus colours that take the solver's edge paths (grey, black, white, yellow hues).
const seeds = [
  0xFF009688, 0xFF3F51B5, 0xFF673AB7, 0xFF607D8B, 0xFF00BCD4, 0xFF2196F3, 0xFF4CAF50,
  0xFFCDDC39, 0xFFFF5722, 0xFFB58900, 0xFF808080, 0xFF000000, 0xFFFFFFFF, 0xFFFFFF00,
  0xFFE6D200, 0xFFFF0000, 0x80123456,
];
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'primaryFixed',
  'primaryFixedDim', 'onPrimaryFixed', 'onPrimaryFixedVariant', 'inversePrimary',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer', 'secondaryFixed',
  'secondaryFixedDim', 'onSecondaryFixed', 'onSecondaryFixedVariant',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer', 'tertiaryFixed',
  'tertiaryFixedDim', 'onTertiaryFixed', 'onTertiaryFixedVariant',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'background', 'onBackground', 'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
  'surfaceDim', 'surfaceBright', 'surfaceContainerLowest', 'surfaceContainerLow',
  'surfaceContainer', 'surfaceContainerHigh', 'surfaceContainerHighest',
  'inverseSurface', 'inverseOnSurface', 'outline', 'outlineVariant', 'shadow', 'scrim',
  'surfaceTint',
];
const hex = (argb) => (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');
const cases = [];
for (const seed of seeds) {
  for (const isDark of [false, true]) {
    const scheme = new SchemeTonalSpot(Hct.fromInt(seed >>> 0), isDark, 0.0);
    const colors = {};
    for (const role of roles) colors[role] = hex(scheme[role]);
    cases.push({seed: hex(seed), dark: isDark, colors});
  }
}
// HCT of a few colours, rounded to 1e-6, to locate a fault in the colour space itself.
const hct = seeds.map((seed) => {
  const h = Hct.fromInt(seed >>> 0);
  const r = (x) => Math.round(x * 1e6) / 1e6;
  return {argb: hex(seed), hue: r(h.hue), chroma: r(h.chroma), tone: r(h.tone)};
});
console.log(JSON.stringify({generator: 'material-color-utilities ' + process.argv[2],
                            scheme: 'tonal spot, contrast 0', hct, cases}, null, 1));
EOF
node make.mjs "$version" >"$here/seed_schemes.json"
echo "wrote $here/seed_schemes.json"
