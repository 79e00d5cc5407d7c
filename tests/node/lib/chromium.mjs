// Headless Chromium for the page tests: the system browser, kept offline and quiet.
import { requireNpm } from './npm.mjs';

export function launchChromium() {
  const { chromium } = requireNpm('playwright-core');
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}
