// Opens a share page in headless Chromium, offline: requests to the page's own
// host pass, every other request is stopped and reported. Prints
//   PICTURE <width>x<height>   once the letter picture has loaded
//   FORWARD <url>              when the page tries to go to the network's share address
// then exits (status 1 when the picture never loads).
import { launchChromium } from '../node/lib/chromium.mjs';

const target = process.argv[2];
const own = new URL(target).host;
const browser = await launchChromium();
let forwarded = null;
try {
  const page = await browser.newPage();
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (new URL(url).host === own) return route.continue();
    if (route.request().isNavigationRequest() && !forwarded) forwarded = url;
    return route.abort();
  });
  await page.goto(target);
  const size = await page.waitForFunction(() => {
    const img = document.getElementById('letter');
    return img && img.complete && img.naturalWidth > 0 ? `${img.naturalWidth}x${img.naturalHeight}` : null;
  }, null, { timeout: 20000 });
  console.log(`PICTURE ${await size.jsonValue()}`);
  const deadline = Date.now() + 15000;
  while (!forwarded && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  if (forwarded) console.log(`FORWARD ${forwarded}`);
} catch (e) {
  console.log(`ERROR ${e.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
