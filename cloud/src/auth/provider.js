// The stand-in's own "Google" page. Nobody's Google account is involved: the person types the
// address to sign in as, and the page hands it to the same code path a real provider would.

export const escapeHtml = (text) =>
	String(text).replace(
		/[&<>"']/g,
		(c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]
	);

export function providerPage({ action, redirectTo, challenge, challengeMethod }) {
	const hidden = {
		redirect_to: redirectTo,
		code_challenge: challenge,
		code_challenge_method: challengeMethod
	};
	const fields = Object.entries(hidden)
		.filter(([, value]) => value)
		.map(([name, value]) => `<input type="hidden" name="${name}" value="${escapeHtml(value)}">`)
		.join('\n      ');
	return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8">
    <title>Sign in with Google (local)</title>
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <style>
      body { font-family: system-ui, sans-serif; max-width: 26rem; margin: 4rem auto; padding: 0 1rem; }
      label { display: block; margin-top: 1rem; }
      input[type=email], input[type=text] { width: 100%; padding: .5rem; box-sizing: border-box; }
      button { margin-top: 1.5rem; padding: .6rem 1.2rem; }
      .note { color: #555; }
    </style>
  </head>
  <body>
    <h1>Continue with Google</h1>
    <p class="note">Local sign-in — no Google account is used</p>
    <form method="post" action="${escapeHtml(action)}">
      ${fields}
      <label>Email <input type="email" name="email" required autofocus></label>
      <label>Name <input type="text" name="name"></label>
      <button type="submit">Continue</button>
    </form>
  </body>
</html>
`;
}
