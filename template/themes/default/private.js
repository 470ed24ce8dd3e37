// Scripts of the private gallery's account pages: the forms are checked
// before they are posted (the server checks them again), and the mail
// settings open in a box on the forgotten-password page.
'use strict';

(function () {
  function blank(value) {
    return value.trim() === '';
  }

  function show(error, text) {
    error.textContent = text;
    error.hidden = false;
  }

  const checks = {
    login(form, error) {
      if (blank(form.login.value)) return error.dataset.noLogin;
      if (form.password.value === '') return error.dataset.noPassword;
      return '';
    },
    register(form, error) {
      if (blank(form.login.value)) return error.dataset.noLogin;
      if (blank(form.password.value)) return error.dataset.noPassword;
      if (form.password_conf.value === '') return error.dataset.noConfirm;
      if (form.password_conf.value !== form.password.value) return error.dataset.mismatch;
      const mail = form.mail_address.value.trim();
      if (mail !== '' && !/^[^\s@<>]+@[^\s@<>]+$/.test(mail)) return error.dataset.badMail;
      if (blank(form.enckey.value)) return error.dataset.noKey;
      return '';
    },
    forgot(form, error) {
      return blank(form.username_or_email.value) ? error.dataset.noName : '';
    },
    smtp(form, error) {
      if (blank(form.tbHost.value)) return error.dataset.noHost;
      if (blank(form.tbUsername.value)) return error.dataset.noUser;
      return '';
    },
  };

  function guard(form) {
    const check = checks[form.dataset.check];
    const error = form.querySelector('.form-error');
    if (!check || !error) return;
    form.addEventListener('submit', (event) => {
      const message = check(form, error);
      if (message) {
        event.preventDefault();
        show(error, message);
      }
    });
  }

  document.querySelectorAll('form[data-check]').forEach(guard);

  // The mail settings box of the forgotten-password page.
  const link = document.getElementById('smtpLink');
  const box = document.getElementById('smtpBox');
  // A refused form comes back open in the page's message, as it was typed.
  const returned = document.querySelector('#smtp_form #tbHost');
  if (returned) returned.focus();
  if (link && box) {
    link.addEventListener('click', async (event) => {
      event.preventDefault();
      if (returned) return returned.focus();
      const reply = await fetch(link.href, { credentials: 'same-origin' });
      if (!reply.ok) return;
      // The box is the gallery's own fragment; its values are escaped.
      box.innerHTML = await reply.text();
      box.hidden = false;
      const form = box.querySelector('form[data-check]');
      if (form) guard(form);
      const host = box.querySelector('#tbHost');
      if (host) host.focus();
    });
  }
})();
