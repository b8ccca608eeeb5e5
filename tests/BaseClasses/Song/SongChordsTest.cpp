// (empty until filled)
