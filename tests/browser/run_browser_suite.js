// Runs the browser suite against one build:
//   node run_browser_suite.js --build <build dir> [--keep] [test file name part ...]
//   node run_browser_suite.js --build <build dir> --prepare
//
// --prepare makes the prepared gallery (<build>/tests/browser-gallery/: the
// shared test media written by tests/bin/make_test_gallery) and ends. A run
// makes it first when it is missing or older than the build's programs.
//
// Each test file runs on its own: a test run tree in a temporary folder
// (copies of the build's bin/ programs and template/, the prepared
// gallery's data), bin/moorview started there on a free port with its own
// HOME and XDG_DATA_HOME, headless Chromium with a fresh context; its tests
// run in file order. So files can run side by side (ctest runs each as
// browser.<name>) and none sees another's changes. Requests to anything but
// loopback are aborted and fail the test that made them. Artifacts
// (screenshots, downloads, the host's log) go to
// <build>/tests/browser-artifacts/<file>/; screenshots of passing tests only
// with GALLERY_BROWSER_SCREENSHOTS=1. Ends with "N passed, N failed".
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Suite, Helpers, takeRegistered } = require('./lib/harness');
const { kChromium, kChromiumArgs, kActionTimeoutMs, makeRunTree, childEnv, startHost, stopHost,
        blockBeyondLoopback, galleryURLs, isPreparedCurrent, prepareGallery,
        copyPreparedGallery } = require('./lib/run_tree');

// A whole test: several actions.
const kTestTimeoutMs = 4 * kActionTimeoutMs;

function parseArgs(argv) {
  const options = { build: '', keep: false, prepare: false, filters: [] };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--build') options.build = argv[++i] || '';
    else if (argv[i] === '--keep') options.keep = true;
    else if (argv[i] === '--prepare') options.prepare = true;
    else options.filters.push(argv[i]);
  }
  if (!options.build) {
    console.error('usage: node run_browser_suite.js --build <build dir> [--keep] [test file ...]\n' +
                  '       node run_browser_suite.js --build <build dir> --prepare');
    process.exit(2);
  }
  options.build = path.resolve(options.build);
  return options;
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function runTests(suite, file, blocked) {
  let passed = 0;
  let failed = 0;
  const fileName = path.basename(file, '.test.js');
  require(file);
  for (const t of takeRegistered()) {
    const h = new Helpers(suite, fileName, t.name);
    const started = Date.now();
    blocked.length = 0;
    let error = null;
    try {
      await withTimeout(t.fn(h), kTestTimeoutMs, t.name);
      const problems = await h.unexpectedProblems();
      if (problems.length) throw new Error(`problems on the page:\n  ${problems.join('\n  ')}`);
      if (blocked.length) throw new Error(`requests beyond loopback:\n  ${blocked.join('\n  ')}`);
    } catch (e) {
      error = e;
    }
    if (error) {
      for (const page of h.pages) {
        if (typeof page.screenshot !== 'function' || page.isClosed()) continue;
        try { await h.failureScreenshot(page); } catch (_) { /* page gone */ }
      }
    }
    await h.closeAll();
    const ms = Date.now() - started;
    if (error) {
      failed += 1;
      console.log(`FAIL ${fileName}: ${t.name} (${ms} ms)\n${error.stack || error}`);
    } else {
      passed += 1;
      console.log(`ok   ${fileName}: ${t.name} (${ms} ms)`);
    }
  }
  return { passed, failed };
}

// One test file on a run tree, host and browser of its own.
async function runFile(playwright, options, file) {
  const fileName = path.basename(file, '.test.js');
  const started = Date.now();
  const artifactsDir = path.join(options.build, 'tests', 'browser-artifacts', fileName);
  fs.rmSync(artifactsDir, { recursive: true, force: true });
  fs.mkdirSync(artifactsDir, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), `gallery-browser-${fileName}-`));

  let host = null;
  let browser = null;
  let context = null;
  let result = { passed: 0, failed: 1 };
  let failure = null;
  try {
    const root = makeRunTree(options.build, tmp);
    const media = copyPreparedGallery(options.build, tmp);
    const env = childEnv(tmp);
    const t1 = Date.now();
    host = await startHost(root, env, path.join(artifactsDir, 'host.log'));
    const tHost = Date.now();
    const { baseURL, privateURL } = galleryURLs(host.tokenURL);

    // One browser per file: a test that needs a sign-in or a clock of its
    // own opens a context of its own in it (suite.browser).
    browser = await playwright.chromium.launch({ executablePath: kChromium, headless: true,
                                                 args: kChromiumArgs });
    context = await browser.newContext({ acceptDownloads: true,
                                         viewport: { width: 1280, height: 800 } });
    context.setDefaultTimeout(kActionTimeoutMs);
    const blocked = await blockBeyondLoopback(context);
    const t2 = Date.now();
    const suite = new Suite({ browser, context, playwright, baseURL, privateURL, tokenURL: host.tokenURL,
                              media, artifactsDir, blocked, root, hostEnv: env });
    result = await runTests(suite, file, blocked);
    console.log(`browser suite ${fileName}: run tree ${t1 - started} ms, host ${tHost - t1} ms,` +
                ` browser ${t2 - tHost} ms, tests ${Date.now() - t2} ms`);
  } catch (e) {
    failure = e;
  }
  if (context) await context.close().catch(() => {});
  if (browser) await browser.close().catch(() => {});
  if (host) {
    const status = await stopHost(host.child);
    if (status.code !== 0) {
      result.failed += 1;
      console.log(`FAIL host: exit ${status.code} signal ${status.signal}; see ${artifactsDir}/host.log`);
    }
  }
  if (failure) {
    result.failed = Math.max(result.failed, 1);
    console.log(`FAIL ${fileName} setup: ${failure.stack || failure}`);
  }
  if (options.keep) console.log(`kept ${tmp}`);
  else fs.rmSync(tmp, { recursive: true, force: true });
  return result;
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const started = Date.now();
  if (options.prepare || !isPreparedCurrent(options.build)) {
    prepareGallery(options.build);
    console.log(`browser suite: test media made in ${Date.now() - started} ms`);
    if (options.prepare) return;
  }
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch (e) {
    console.error(`browser suite: playwright-core is not installed (npm ci in ${__dirname})`);
    process.exit(1);
  }
  const testFiles = fs.readdirSync(__dirname)
    .filter((f) => f.endsWith('.test.js'))
    .filter((f) => !options.filters.length || options.filters.some((part) => f.includes(part)))
    .sort()
    .map((f) => path.join(__dirname, f));
  if (testFiles.length === 0) {
    console.log(`browser suite: no test file matches ${options.filters.join(' ')}`);
    process.exit(1);
  }

  const total = { passed: 0, failed: 0 };
  for (const file of testFiles) {
    const result = await runFile(playwright, options, file);
    total.passed += result.passed;
    total.failed += result.failed;
  }
  console.log(`browser suite took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  console.log(`${total.passed} passed, ${total.failed} failed`);
  process.exit(total.failed === 0 ? 0 : 1);
}

main();
