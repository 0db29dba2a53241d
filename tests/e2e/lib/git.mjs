// Git run on a test's own repository, under a fixed author, as the end-to-end files script their
// histories.
import { execFileSync } from 'node:child_process';

/** A runner of git commands in `repo`, answering their trimmed output. */
export function gitIn(repo, { env = process.env, name = 'Test', email = 't@example.com' } = {}) {
  return (...args) =>
    execFileSync('git', ['-C', repo, ...args], {
      encoding: 'utf8',
      env: {
        ...env,
        GIT_AUTHOR_NAME: name,
        GIT_AUTHOR_EMAIL: email,
        GIT_COMMITTER_NAME: name,
        GIT_COMMITTER_EMAIL: email
      }
    }).trim();
}
