// The npm peers live in the build tree (./dev installs them there), not next to
// the tests, so ES modules load them through a require rooted in that folder.
import { createRequire } from 'node:module';
import path from 'node:path';

const binaryDir = process.env.QN_BINARY_DIR || path.resolve('build/test');
export const requireNpm = createRequire(path.join(binaryDir, 'node', 'package.json'));
export const sourceDir = process.env.QN_SOURCE_DIR || path.resolve('.');
export { binaryDir };
