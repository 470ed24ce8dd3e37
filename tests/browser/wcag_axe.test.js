// axe-core on the main pages of both galleries and of the administration:
// any critical or serious violation fails. The counts of every impact are
// printed, so that a change shows what it mends.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { test, assert } = require('./lib/harness');

const kAxe = path.join(__dirname, 'node_modules', 'axe-core', 'axe.min.js');

// The violations of the page shown: [{ id, impact, nodes, target }].
async function axeViolations(page) {
  // Evaluated rather than added as a script tag: the pages' policy allows
  // only their own scripts.
  await page.evaluate(fs.readFileSync(kAxe, 'utf8'));
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, nodes: v.nodes.length, target: String(v.nodes[0].target),
    }));
  });
}

async function checkPages(h, base, addresses) {
  const counts = {};
  const failing = [];
  const page = await h.newPage();
  for (const address of addresses) {
    await page.goto(base + address, { waitUntil: 'load' });
    await h.screenshot(page, address);
    for (const v of await axeViolations(page)) {
      counts[v.impact] = (counts[v.impact] || 0) + v.nodes;
      if (v.impact === 'critical' || v.impact === 'serious') {
        failing.push(`${address}: ${v.impact} ${v.id} (${v.nodes}x, first ${v.target})`);
      }
    }
  }
  console.log(`axe-core on ${addresses.length} pages of ${base}: ${JSON.stringify(counts)}`);
  assert.deepEqual(failing, []);
}

test('the public gallery\'s main pages have no critical or serious axe-core violation', async (h) => {
  await h.signIn();
  const album = h.album('travel').id;
  const photo = h.imported('jpeg')[0].id;
  await checkPages(h, h.baseURL, [
    '/index.html', `/index.html?category=${album}`, `/picture.html?category=${album}&id=${photo}`,
    '/index.html?search=1', '/index.html?created_list=1', '/index.html?tags=all',
    '/index.html?favorites=1', '/index.html?gps=1',
  ]);
});

test('the administration\'s main pages have no critical or serious axe-core violation', async (h) => {
  await h.signIn();
  const album = h.album('travel').id;
  await checkPages(h, h.baseURL, [
    '/admin.html', '/admin.html?page=photos_add', '/admin.html?page=folder', '/admin.html?page=cat_list',
    '/admin.html?page=cat_move', `/admin.html?page=album&cat_id=${album}`, '/admin.html?page=tags',
    '/admin.html?page=batch_manager&filter=album&album=' + album, '/admin.html?page=configuration',
    '/admin.html?page=stats',
  ]);
});

test('the private gallery\'s first page has no critical or serious axe-core violation', async (h) => {
  await h.signIn();
  // The private gallery is entered by the road between the two galleries.
  const page = await h.newPage();
  await page.goto(h.url('/index.html'), { waitUntil: 'load' });
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load' }),
    page.$eval('#switchGallery', (a) => a.click()),
  ]);
  await page.close();
  await checkPages(h, h.privateURL, ['/']);
});
