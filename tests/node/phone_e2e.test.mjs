// The phone link out of the box, with the program of the build tree: see
// lib/phone_flow.mjs for the road it takes.
import path from 'node:path';
import { binaryDir } from './lib/npm.mjs';
import { describePhoneFlow } from './lib/phone_flow.mjs';

describePhoneFlow('phone link out of the box', {
  quillnote: path.join(binaryDir, 'app', 'Quillnote'),
  shotsName: 'phone-e2e',
});
