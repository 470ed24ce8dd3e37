// Script of the index page's calendar: a month chosen in the month calendar
// (a month of the bar, the previous or next month, a year of the selector)
// is shown in place: the bar, the title and the neighbour links come from
// "&act=bar", and the frame below them loads the month's grid. A calendar
// link of another view loads that page.
'use strict';

(function () {
  // Links of the month calendar are shown in place; any other is followed.
  function shownInPlace(href) {
    return href.indexOf('calendar') !== -1;
  }

  function replaceElement(element, html) {
    if (!element) return;
    if (html) {
      element.outerHTML = html;
    } else {
      element.remove();
    }
  }

  // The frame takes the height of its grid, so the page scrolls as one.
  function fitFrame(frame) {
    try {
      const doc = frame.contentDocument;
      if (doc && doc.documentElement) frame.style.height = doc.documentElement.scrollHeight + 'px';
    } catch (e) {
      // A frame that is not ours keeps its height.
    }
  }

  async function showMonth(href, fromSelector) {
    if (!shownInPlace(href)) {
      window.location.href = href;
      return;
    }
    let reply = null;
    try {
      const response = await fetch(href + '&act=bar', { credentials: 'same-origin' });
      reply = await response.json();
    } catch (e) {
      reply = null;
    }
    if (!reply || reply.stat !== 'ok') {
      window.location.href = href;
      return;
    }
    const selector = document.getElementById('selyear');
    if (selector && !fromSelector && reply.year) selector.value = reply.year;
    document.querySelectorAll('.nb_items').forEach((badge) => {
      const text = badge.textContent;
      badge.textContent = /\d+/.test(text) ? text.replace(/\d+/, reply.nb_images) : reply.nb_images;
    });
    replaceElement(document.getElementById('Month12'), reply.bar);
    replaceElement(document.querySelector('.calendarTitle'), reply.title);
    replaceElement(document.querySelector('.article-nav'), reply.nav);
    const frame = document.getElementById('ifr');
    if (frame) frame.src = href + '&act=cal';
  }

  // The page function of the calendar links: shows the month of the link.
  function mon_click(link) {
    showMonth(link.getAttribute('href') || '', false);
  }
  window.mon_click = mon_click;

  document.addEventListener('click', (event) => {
    const link = event.target.closest('a');
    if (!link || !link.closest('#Month12, .article-nav')) return;
    event.preventDefault();
    mon_click(link);
  });

  document.addEventListener('change', (event) => {
    if (event.target.id !== 'selyear') return;
    showMonth(event.target.value, true);
  });

  document.addEventListener('DOMContentLoaded', () => {
    const frame = document.getElementById('ifr');
    if (!frame) return;
    frame.addEventListener('load', () => fitFrame(frame));
    fitFrame(frame);
  });
})();
